// The menu commands of the script: MenuClose (Menu itself is the menu type's creating command).
#pragma once

namespace kova {

class CommandFactory;
struct SceneServices;

// MenuClose, acting on the scene of `services` (which must outlive the factory's pages).
void RegisterMenuCommands(CommandFactory& f, SceneServices& services);

}  // namespace kova
