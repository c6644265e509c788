/*
 * Routes a spawn request to the clone path or to posix_spawn, as the given method and the build
 * allow.
 */
#include "platform/exec/spawn.hpp"

namespace dorvik::exec {

const char* spawnMethodName(SpawnMethod method) { return method == SpawnMethod::clone ? "clone" : "posixSpawn"; }

Spawned spawnChild(SpawnMethod method, const SpawnRequest& request) {
#if defined(DORVIK_CLONE_SPAWN)
  if (method == SpawnMethod::clone) return spawnWithClone(request);
#else
  (void)method;
#endif
  // Reached for clone too, where DORVIK_CLONE_SPAWN is not defined.
  return spawnWithPosixSpawn(request);
}

}  // namespace dorvik::exec
