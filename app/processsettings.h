#pragma once
// The process-wide settings the player runs under (the heap's, and the codec of file
// names: see platform/filenamecodec.h). The player's main applies them before it makes
// its application object; the benchmark programs' main applies them too, so that they
// measure the engine as the player runs it. Other programs that host the renderer (the
// media players' plug-ins) keep their own: their process is theirs to set.

// Applies the settings; true when every one was taken.
bool ApplyPlayerProcessSettings();
