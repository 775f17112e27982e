#pragma once
// The whole kit at once: panels and buttons, small controls, dialog and toasts, gauges and tables.
#include "app/widgets/basics.h"
#include "app/widgets/controls.h"
#include "app/widgets/gauges.h"
#include "app/widgets/modal.h"
