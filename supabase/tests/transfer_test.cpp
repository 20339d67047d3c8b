#include "db_support.h"
