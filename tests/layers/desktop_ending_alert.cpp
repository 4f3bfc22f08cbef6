// A desktop source whose alert ends the process: allowed, as it is marked. Dialogs
// opened without a loop and a menu's exec at a point pass too.
void failAtStart(QMessageBox& box, QFileDialog* panel, QMenu& menu) {
    box.exec();  // the process ends after this alert
    panel->open();
    menu.exec(QPoint(1, 1));
}
