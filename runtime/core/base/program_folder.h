// The running program's folder: where it keeps the files that live beside
// it (the remembered BIOS and disc, the input and key settings, shots, the
// default memory card folder). A redirect names another folder for that
// role until it is ended; the tests keep those files in folders of their
// own that way.
#pragma once

#include <string>

// The redirect when one is set, else the folder of the running executable;
// empty when the system does not name the executable.
std::string psx_program_folder();
// Makes folder the program's folder; null or empty ends the redirect.
void psx_program_folder_redirect(const char *folder);
