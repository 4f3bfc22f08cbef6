// A desktop source that runs a message box in a nested event loop: refused.
void ask(QMessageBox& box) { box.exec(); }
