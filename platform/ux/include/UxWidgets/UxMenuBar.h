#pragma once

#include <UxWidgets/UxMenu.h>
