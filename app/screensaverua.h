#pragma once
// CScreensaverUA: the player's user application, created and freed by main: the
// visualizer's user application with a traced destructor of its own.
#include "app/glimraapp.h"

class CScreensaverUA : public CGlimraApp {
public:
    CScreensaverUA();
    ~CScreensaverUA() override;
};
