/* The Hexar render engine's C interface. */
#ifndef HEXAR_HEXAR_H
#define HEXAR_HEXAR_H
#include "hxr.h"
#include "hxr2d.h"
#include "hxr3d.h"
#endif
