/* Preloaded (LD_PRELOAD) into a program under test: every call that would
 * start another program ends the process instead, with status 97 and a line
 * on standard error naming the call. Threads are not affected. */
#define _GNU_SOURCE
#include <spawn.h>
#include <stdarg.h>
#include <stdio.h>
#include <stdlib.h>
#include <unistd.h>

static void refuse(const char* call)
{
    dprintf(STDERR_FILENO, "program start refused: %s\n", call);
    _exit(97);
}

int execve(const char* path, char* const argv[], char* const envp[])
{
    (void)path, (void)argv, (void)envp;
    refuse("execve");
    return -1;
}

int execv(const char* path, char* const argv[])
{
    (void)path, (void)argv;
    refuse("execv");
    return -1;
}

int execvp(const char* file, char* const argv[])
{
    (void)file, (void)argv;
    refuse("execvp");
    return -1;
}

int execvpe(const char* file, char* const argv[], char* const envp[])
{
    (void)file, (void)argv, (void)envp;
    refuse("execvpe");
    return -1;
}

int execl(const char* path, const char* arg, ...)
{
    (void)path, (void)arg;
    refuse("execl");
    return -1;
}

int execlp(const char* file, const char* arg, ...)
{
    (void)file, (void)arg;
    refuse("execlp");
    return -1;
}

int execle(const char* path, const char* arg, ...)
{
    (void)path, (void)arg;
    refuse("execle");
    return -1;
}

int fexecve(int fd, char* const argv[], char* const envp[])
{
    (void)fd, (void)argv, (void)envp;
    refuse("fexecve");
    return -1;
}

int posix_spawn(pid_t* pid, const char* path, const posix_spawn_file_actions_t* actions,
                const posix_spawnattr_t* attributes, char* const argv[], char* const envp[])
{
    (void)pid, (void)path, (void)actions, (void)attributes, (void)argv, (void)envp;
    refuse("posix_spawn");
    return -1;
}

int posix_spawnp(pid_t* pid, const char* file, const posix_spawn_file_actions_t* actions,
                 const posix_spawnattr_t* attributes, char* const argv[], char* const envp[])
{
    (void)pid, (void)file, (void)actions, (void)attributes, (void)argv, (void)envp;
    refuse("posix_spawnp");
    return -1;
}

int system(const char* command)
{
    (void)command;
    refuse("system");
    return -1;
}

FILE* popen(const char* command, const char* mode)
{
    (void)command, (void)mode;
    refuse("popen");
    return NULL;
}

pid_t fork(void)
{
    refuse("fork");
    return -1;
}

pid_t vfork(void)
{
    refuse("vfork");
    return -1;
}
