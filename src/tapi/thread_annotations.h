#pragma once
// Clang's thread-safety annotations, so that -Wthread-safety checks at
// compile time which lock guards which state and which functions need it
// held. Other compilers see nothing: every macro expands to nothing there.

#if defined(__clang__)
#define TELVORA_THREAD_ANNOTATION(x) __attribute__((x))
#else
#define TELVORA_THREAD_ANNOTATION(x)
#endif

#define TELVORA_CAPABILITY(name) TELVORA_THREAD_ANNOTATION(capability(name))
#define TELVORA_SCOPED_CAPABILITY TELVORA_THREAD_ANNOTATION(scoped_lockable)
#define TELVORA_GUARDED_BY(mu) TELVORA_THREAD_ANNOTATION(guarded_by(mu))
#define TELVORA_ACQUIRED_AFTER(...) TELVORA_THREAD_ANNOTATION(acquired_after(__VA_ARGS__))
#define TELVORA_REQUIRES(...) TELVORA_THREAD_ANNOTATION(requires_capability(__VA_ARGS__))
#define TELVORA_EXCLUDES(...) TELVORA_THREAD_ANNOTATION(locks_excluded(__VA_ARGS__))
#define TELVORA_ACQUIRE(...) TELVORA_THREAD_ANNOTATION(acquire_capability(__VA_ARGS__))
#define TELVORA_RELEASE(...) TELVORA_THREAD_ANNOTATION(release_capability(__VA_ARGS__))
