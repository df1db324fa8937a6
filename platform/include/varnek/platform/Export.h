#pragma once

// Every public class and function of the platform layer carries this macro.
#define VARNEK_PLATFORM_EXPORT __attribute__((visibility("default")))
