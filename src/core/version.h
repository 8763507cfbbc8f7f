#pragma once

// The package version; pyproject.toml reads it from here.
#define VIDLANE_VERSION "0.17.0b0"
