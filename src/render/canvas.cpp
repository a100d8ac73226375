#include "render/canvas.h"

Canvas canvas;
