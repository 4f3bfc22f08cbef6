// A desktop source with an alert that ends the process after a lambda's capture list,
// then a message box in a nested event loop: refused. Brackets and the marked line
// must not hide the lines after them.
void failAtStart(QMessageBox& box, int* values) {
    auto first = [values] { return values[0]; };
    box.exec();  // the process ends after this alert
    if (first()) box.exec();
}
