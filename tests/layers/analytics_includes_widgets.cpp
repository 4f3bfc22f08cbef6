// A file without windows reaching Qt Widgets: the layer check must refuse it.
#include "common/model/tvk_product.h"
#include <QtWidgets/QWidget>
