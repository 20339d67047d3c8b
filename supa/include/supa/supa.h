#pragma once

// The whole backend client: `supa::Client` and everything it hands out.
#include "supa/client.h"
#include "supa/json.h"
