// The CAN register rules now live in the model library; this name stays until the CAN page moves over.
#pragma once

#include "CanRegisters.h"
