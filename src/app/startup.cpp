#include "app/startup.h"

#include <QApplication>
#include <QLabel>

namespace zelto {

int run(int argc, char** argv) {
    QApplication app(argc, argv);
    QLabel w("Zelto");
    w.show();
    return app.exec();
}

} // namespace zelto
