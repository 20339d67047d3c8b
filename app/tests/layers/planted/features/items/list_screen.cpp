#include "features/items/list_screen.h"

#include "data/items/catalog.h"
#include "features/cart/cart_screen.h"
