#pragma once
#define THERMAL_VERSION "0.1.0"
