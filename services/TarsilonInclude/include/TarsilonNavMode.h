#pragma once

#include <QMetaType>

// The canvas navigation mode as it travels on the event bus.
enum class NavMode : int { Orbit = 0, Fly = 1 };

Q_DECLARE_METATYPE(NavMode)
