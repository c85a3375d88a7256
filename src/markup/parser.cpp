/*
 * Defines the current driver pointer, which starts at the screen driver.
 */
#include "markup/parser.h"

#include "output/out-htm.h"

const Output *out = &htm;
