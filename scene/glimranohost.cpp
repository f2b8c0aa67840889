// The scene manager in builds without the shell and the sound analyser (the fuzzers):
// nothing to drive.
#include "scene/glimrahost.h"

void GlimraSoundApplySettings(bool, int) {}

void GlimraSoundUpdate(float) {}

bool GlimraSoundGetCapture(bool* enabled)
{
    *enabled = false;
    return false;
}

void GlimraSoundSetCapture(bool) {}

void GlimraSetFrameLimit(bool) {}
