/*
 * Holds the one process-wide step number, zero until first set.
 */
#include "ground/step.h"

int currentStep = 0;
