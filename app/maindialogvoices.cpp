// The voice and category commands of the main dialog. These bodies only keep the program whole
// until the commands are written: each does nothing.
#include "maindialog.h"

void MainDialog::CmSaveFile() {}
void MainDialog::CmVoiceNew() {}
void MainDialog::CmSaveAsNew() {}
void MainDialog::CmVoiceRename() {}
void MainDialog::CmVoiceEdit() {}
void MainDialog::CmVoiceDelete() {}
void MainDialog::CmExportVoice() {}
void MainDialog::CmImportVoice() {}
void MainDialog::CmCategoryNew() {}
void MainDialog::CmCategoryRename() {}
void MainDialog::CmCategoryDelete() {}
