#pragma once
// The process-wide settings the player runs under. The player's main applies them
// first thing; the benchmark programs' main applies them too, so that they measure the
// engine as the player runs it. Other programs that host the renderer (the media
// players' plug-ins) keep their own: their process is theirs to set.

// Applies the settings; true when every one was taken.
bool ApplyPlayerProcessSettings();
