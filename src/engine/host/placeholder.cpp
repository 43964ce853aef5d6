namespace trivex_placeholder_videohost {}
