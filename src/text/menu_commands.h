// The menu commands of the script: MenuClose (Menu itself is the menu type's creating command),
// and the system functions that read and set the rows of list boxes.
#pragma once

namespace kova {

class CommandFactory;
class TKovaBaseList;
class TSysFuncMan;
struct SceneServices;

// MenuClose, acting on the scene of `services` (which must outlive the factory's pages).
void RegisterMenuCommands(CommandFactory& f, SceneServices& services);

// GetCheck, SetCheck and IndexOfMenu over the list boxes of one scene. Objects that are not
// list boxes leave the result as it was, except IndexOfMenu, which gives -1.
void RegisterMenuFunctions(TSysFuncMan& funcs, TKovaBaseList& scene);

}  // namespace kova
