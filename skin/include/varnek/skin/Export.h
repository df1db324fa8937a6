/*
 * Marks a class or function as visible outside the shared library.
 */
#pragma once
#define VARNEK_SKIN_EXPORT __attribute__((visibility("default")))
