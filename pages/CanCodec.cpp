#include "CanCodec.h"
