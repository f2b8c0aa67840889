#pragma once
// What the scene manager and its commands use of the application shell beyond its
// record (g_pAppType): the sound analyser and the frame limiter. glimrahost.cpp
// reaches them; builds without the shell and the analyser (the fuzzers) link
// glimranohost.cpp, which has neither. Main thread only.

// The capture-enabled flag and the maximum silence time (seconds) from the settings.
void GlimraSoundApplySettings(bool captureSound, int maxSilenceTime);
// One analysis step of dt seconds (the audio that arrived since the last one).
void GlimraSoundUpdate(float dt);
// Whether an analyser exists; its capture-enabled flag in *enabled.
bool GlimraSoundGetCapture(bool* enabled);
// Sets the capture-enabled flag when an analyser exists.
void GlimraSoundSetCapture(bool enabled);
// Locks the frame rate to 60 a second with vertical sync, or frees it.
void GlimraSetFrameLimit(bool lock);
