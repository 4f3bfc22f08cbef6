// The static message box functions run a nested event loop too: refused.
void warn(QWidget* window) { QMessageBox::warning(window, QString(), QStringLiteral("No; not this way")); }
