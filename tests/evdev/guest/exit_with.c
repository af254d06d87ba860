/* exit_with STATUS [WORDS...]: says its words and exits with STATUS, for the
   guest runner's own test of what it reports. */
#include <stdio.h>
#include <stdlib.h>

int main(int argc, char **argv)
{
    for (int index = 2; index < argc; ++index) printf("%s%s", argv[index], index + 1 < argc ? " " : "\n");
    return argc > 1 ? atoi(argv[1]) : 0;
}
