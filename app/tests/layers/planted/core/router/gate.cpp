#include "core/router/gate.h"

#include "data/items/catalog.h"
