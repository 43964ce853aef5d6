// Placeholder until the folder has sources of its own.
namespace trivex_placeholder_trivex_rearplayer {}
