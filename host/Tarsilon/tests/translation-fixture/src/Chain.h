#pragma once

// Reaches the helper through another header.
#include "text/HeaderText.h"
