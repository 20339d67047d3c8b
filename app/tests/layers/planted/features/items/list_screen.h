#pragma once
#include "core/router/gate.h"
#include "cart_screen.h"
