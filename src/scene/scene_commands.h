// The script's way into the scene: the component commands and the expression functions that
// read and change scene objects.
#pragma once

namespace kova {

class CommandFactory;
class ControlTypes;
class TSysFuncMan;
class TKovaBaseList;

// The creating command of every type in the table that has one, GetProp, SetProp and ObjDel.
// They reach the scene through the interpreter's scene link, which must be a TKovaBaseList for
// them to act; creating commands make their objects through that scene's own table.
void RegisterSceneCommands(CommandFactory& f, const ControlTypes& types);

// GetProp, SetProp, Exists and the property types of GetProp's result, bound to one scene.
void RegisterSceneFunctions(TSysFuncMan& funcs, TKovaBaseList& scene);

}  // namespace kova
