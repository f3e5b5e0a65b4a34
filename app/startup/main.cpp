// Program entry of corvane.
#include "app/startup/startup.h"

int main(int argc, char** argv) { return app_main(argc, argv); }
