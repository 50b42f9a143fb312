/* The reference of bench/startup_bench.py: the least a program can do for a command-line run of
 * pageout. It writes the same banner records to standard output, one write per record, then has the
 * interpreter named by COMSPEC run the converter command and the viewer command for the file named
 * by its argument, one after the other, each started with posix_spawn and waited for. */
#include <spawn.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

static const char* const kBanner[] = {
    "  \r\n",
    "\r\n",
    "\r\n",
    "==========================================================================\r\n",
    " EXECUTE THE\" PROGRAM BY TYPING -  PAGEOUT 'FILENAME' - THE DEFAULTS ARE: \r\n",
    "       1: PDF FILE CREATION FOR VIEWING & PRINTING TO ANY PRINTER\r\n",
    "       2: LANDSCAPE WITH A MAXIMUM OF 132 COLUMNS\r\n",
    "==========================================================================\r\n",
    "\r\n",
    "\r\n",
    "\r\n",
};

static void Run(char* interpreter, char* command) {
  char dash_c[] = "-c";
  char* argv[] = {interpreter, dash_c, command, NULL};
  pid_t pid;
  int status;
  if (posix_spawn(&pid, interpreter, NULL, NULL, argv, environ) != 0) return;
  while (waitpid(pid, &status, 0) < 0) {
  }
}

int main(int argc, char** argv) {
  char converter[512];
  char viewer[] = "xdg-open OT.PDF";
  char* interpreter = getenv("COMSPEC");
  size_t i;
  if (argc != 2 || interpreter == NULL) return 2;
  for (i = 0; i < sizeof kBanner / sizeof kBanner[0]; ++i) {
    if (write(1, kBanner[i], strlen(kBanner[i])) < 0) return 1;
  }
  snprintf(converter, sizeof converter, "TEXT2PDF.EXE -c160 -L -s8 -v7      %s > OT.PDF", argv[1]);
  Run(interpreter, converter);
  Run(interpreter, viewer);
  return 0;
}
