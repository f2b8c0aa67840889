#pragma once
// The visualization module interface between a music player and a visualization
// module: the player loads the module, asks it for its header through the export
// "winampVisGetHeader", takes its modules by index and drives each module through
// the four functions in its record. The player fills in the window, instance,
// sample rate, channel count and the sample data; the module fills in the rest.
#include "platform/types.h"

extern "C" {

struct winampVisModule;

struct winampVisHeader {
    int version; // 0x101
    const char* description;
    winampVisModule* (*getModule)(int index); // null past the last module
};

struct winampVisModule {
    const char* description;
    HWND hwndParent;        // the player's main window
    HINSTANCE hDllInstance; // the module's own library
    int sRate;              // sample rate of the data below
    int nCh;                // channels of the data below
    int latencyMs;          // how far ahead of playback the data is wanted
    int delayMs;            // time between two Render calls
    int spectrumNch;        // channels of spectrum the module wants (0..2)
    int waveformNch;        // channels of waveform the module wants (0..2)
    unsigned char spectrumData[2][576];
    unsigned char waveformData[2][576];
    void (*Config)(winampVisModule* module);
    int (*Init)(winampVisModule* module);   // 0 on success
    int (*Render)(winampVisModule* module); // 0 to go on, 1 to stop
    void (*Quit)(winampVisModule* module);
    void* userData;
};

// The one export of every visualization module.
using winampVisGetHeaderType = winampVisHeader* (*)();
}
