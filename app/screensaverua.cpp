/*
 * The destructor does nothing but create a CCallTrace naming itself.
 */
#include "app/screensaverua.h"

#include "app/log.h"

CScreensaverUA::CScreensaverUA() = default;

CScreensaverUA::~CScreensaverUA()
{
    CCallTrace trace("CScreensaverUA::~CScreensaverUA");
}
