#pragma once

/** The visual toolkit in one include: palette, embedded fonts and their warm-up, the two
    look-and-feel classes, the panel's controls and its drawing primitives. */

#include "Characters.h"
#include "CockpitDrawing.h"
#include "CockpitLook.h"
#include "Fonts.h"
#include "Key.h"
#include "Knob.h"
#include "Look.h"
#include "Palette.h"
