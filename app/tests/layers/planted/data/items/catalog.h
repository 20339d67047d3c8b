#pragma once
#include "core/router/gate.h"
