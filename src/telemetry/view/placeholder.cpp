namespace trivex_placeholder_telemetry_view {}
