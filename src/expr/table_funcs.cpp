#include "expr/table_funcs.h"

#include "common/error.h"
#include "common/lists.h"

namespace kova {

namespace {

std::string Str(FuncCall& c, int i) {
  return c.Arg(i).AsStr();
}

bool Flag(FuncCall& c, int i) {
  return c.Has(i) && c.Arg(i).AsBool();
}

// The criteria of the functions that take (fields, values, ignoreCase, partial) from argument
// `first` on; absent arguments count as missing or false.
TableCriteria CriteriaAt(FuncCall& c, int first) {
  return {.fields = c.Has(first) ? &c.Arg(first) : nullptr,
          .values = c.Has(first + 1) ? &c.Arg(first + 1) : nullptr,
          .ignoreCase = Flag(c, first + 2),
          .partial = Flag(c, first + 3)};
}

// Writes argument i into field f of the table's current record with the setter of the
// argument's own type; an unbound reference is skipped.
void InsertArgument(TDBTable& t, int f, const TCustomParam& v) {
  const int32_t r = t.RecNo();
  switch (v.TypeCode()) {
    case kTypeInt:
      t.SetInt(r, f, v.AsInt());
      break;
    case kTypeFloat:
      t.SetFloat(r, f, v.AsFloat());
      break;
    case kTypeFlag:
      t.SetBool(r, f, v.AsBool());
      break;
    case kTypeStr:
      t.SetStr(r, f, v.AsStr());
      break;
    default:
      break;
  }
}

// The named table (argument i) or, without the argument, the active table.
TDBTable* TableArg(FuncCall& c, TDBManager& tables, int i) {
  if (!c.Has(i)) return tables.ActiveTable();
  const int t = tables.IndexOfTable(Str(c, i));
  return t < 0 ? nullptr : &tables.Table(t);
}

}  // namespace

void RegisterTableFunctions(TSysFuncMan& man, TDBManager& db, TitleFileLoader loader) {
  auto reg = [&](const char* name, FuncImpl fn) {
    const int i = FindFunction(name);
    if (i < 0) throw Error("内部エラー");
    man.Register(i, std::move(fn));
  };
  // The functions that need an active table answer false without one; those that need a
  // current record answer false without it too.
  auto active = [&db](FuncCall& c, const std::function<bool(TDBTable&)>& fn) {
    TDBTable* t = db.ActiveTable();
    c.D().SetBool(t && fn(*t));
  };
  auto current = [&db](FuncCall& c, const std::function<bool(TDBTable&)>& fn) {
    TDBTable* t = db.ActiveTable();
    c.D().SetBool(t && t->RecNo() >= 0 && fn(*t));
  };

  // Decided: the status argument is read as a flag, so any nonzero value makes a status table
  // (a table of another flag would belong to neither save block).
  reg("DBCreateTable", [&db](FuncCall& c) {
    c.D().SetBool(db.CreateTable(Str(c, 0), c.Arg(1).AsBool()) >= 0);
  });
  reg("DBSetActive", [&db](FuncCall& c) { c.D().SetBool(db.SetActive(Str(c, 0))); });
  reg("DBAddField", [active](FuncCall& c) {
    active(c, [&c](TDBTable& t) {
      return t.AddField(Str(c, 0), c.Arg(1).AsInt(), c.Has(2) ? c.Arg(2).AsInt() : 0) >= 0;
    });
  });
  reg("DBSetRecNo", [active](FuncCall& c) {
    active(c, [&c](TDBTable& t) { return t.SetRecNo(c.Arg(0).AsInt()); });
  });
  reg("DBInsert", [active](FuncCall& c) {
    active(c, [&c](TDBTable& t) {
      if (!t.Append()) return false;
      const int n = std::min(c.Count(), t.Fields().Count());
      for (int i = 0; i < n; ++i)
        InsertArgument(t, i, c.Arg(i));
      return true;
    });
  });
  reg("DBDelete", [current](FuncCall& c) { current(c, [](TDBTable& t) { return t.Delete(); }); });

  reg("DBGetInt", [&db](FuncCall& c) {
    const TDBTable* t = db.ActiveTable();
    c.D().SetInt(t ? t->GetIntByName(Str(c, 0)).value_or(0) : 0);
  });
  reg("DBGetFloat", [&db](FuncCall& c) {
    const TDBTable* t = db.ActiveTable();
    c.D().SetFloat(t ? t->GetFloatByName(Str(c, 0)).value_or(0.0L) : 0.0L);
  });
  reg("DBGetBool", [&db](FuncCall& c) {
    const TDBTable* t = db.ActiveTable();
    c.D().SetBool(t && t->GetBoolByName(Str(c, 0)).value_or(false));
  });
  reg("DBGetStr", [&db](FuncCall& c) {
    const TDBTable* t = db.ActiveTable();
    c.D().SetStr(t ? t->GetStrByName(Str(c, 0)).value_or("") : "");
  });
  reg("DBSetInt", [current](FuncCall& c) {
    current(c, [&c](TDBTable& t) { return t.SetIntByName(Str(c, 0), c.Arg(1).AsInt()); });
  });
  reg("DBSetFloat", [current](FuncCall& c) {
    current(c, [&c](TDBTable& t) { return t.SetFloatByName(Str(c, 0), c.Arg(1).AsFloat()); });
  });
  reg("DBSetBool", [current](FuncCall& c) {
    current(c, [&c](TDBTable& t) { return t.SetBoolByName(Str(c, 0), c.Arg(1).AsBool()); });
  });
  reg("DBSetStr", [current](FuncCall& c) {
    current(c, [&c](TDBTable& t) { return t.SetStrByName(Str(c, 0), c.Arg(1).AsStr()); });
  });

  reg("DBRecordCount", [&db](FuncCall& c) {
    const TDBTable* t = TableArg(c, db, 0);
    c.D().SetInt(t ? t->RecordCount() : -1);
  });
  reg("DBFindFirst", [active](FuncCall& c) { active(c, [](TDBTable& t) { return t.First(); }); });
  reg("DBFindLast", [active](FuncCall& c) { active(c, [](TDBTable& t) { return t.Last(); }); });
  reg("DBFindNext", [active](FuncCall& c) { active(c, [](TDBTable& t) { return t.Next(); }); });
  reg("DBFindPrior", [active](FuncCall& c) { active(c, [](TDBTable& t) { return t.Prior(); }); });
  reg("DBLocate", [active](FuncCall& c) {
    active(c, [&c](TDBTable& t) {
      const int32_t r = t.FindFirst(CriteriaAt(c, 0));
      return r >= 0 && t.SetRecNo(r);
    });
  });
  reg("DBLoadTsvFile", [active, loader = std::move(loader)](FuncCall& c) {
    active(c, [&c, &loader](TDBTable& t) {
      const std::string name = Str(c, 0);
      const std::optional<Bytes> data = name.empty() || !loader ? std::nullopt : loader(name);
      if (!data || data->empty()) return false;
      return t.LoadTsv(SplitLines(AsText(*data)));
    });
  });

  // The Direct functions: table name, fields, values, ignoreCase, partial, field name, then the
  // default or the value.
  reg("DBDirectGetInt", [&db](FuncCall& c) {
    c.D().SetInt(db.DirectGetInt(Str(c, 0), CriteriaAt(c, 1), Str(c, 5), c.Arg(6).AsInt()));
  });
  reg("DBDirectGetFloat", [&db](FuncCall& c) {
    c.D().SetFloat(
        db.DirectGetFloat(Str(c, 0), CriteriaAt(c, 1), Str(c, 5), c.Arg(6).AsFloat()));
  });
  reg("DBDirectGetBool", [&db](FuncCall& c) {
    c.D().SetBool(db.DirectGetBool(Str(c, 0), CriteriaAt(c, 1), Str(c, 5), c.Arg(6).AsBool()));
  });
  reg("DBDirectGetStr", [&db](FuncCall& c) {
    c.D().SetStr(db.DirectGetStr(Str(c, 0), CriteriaAt(c, 1), Str(c, 5), Str(c, 6)));
  });
  reg("DBDirectSetInt", [&db](FuncCall& c) {
    c.D().SetBool(db.DirectSetInt(Str(c, 0), CriteriaAt(c, 1), Str(c, 5), c.Arg(6).AsInt()));
  });
  reg("DBDirectSetFloat", [&db](FuncCall& c) {
    c.D().SetBool(
        db.DirectSetFloat(Str(c, 0), CriteriaAt(c, 1), Str(c, 5), c.Arg(6).AsFloat()));
  });
  reg("DBDirectSetBool", [&db](FuncCall& c) {
    c.D().SetBool(db.DirectSetBool(Str(c, 0), CriteriaAt(c, 1), Str(c, 5), c.Arg(6).AsBool()));
  });
  reg("DBDirectSetStr", [&db](FuncCall& c) {
    c.D().SetBool(db.DirectSetStr(Str(c, 0), CriteriaAt(c, 1), Str(c, 5), Str(c, 6)));
  });

  reg("DBCopyTable", [&db, active](FuncCall& c) {
    active(c, [&](TDBTable& t) {
      TIntList found;
      t.Find(found, CriteriaAt(c, 1));
      return db.CopyMatches(Str(c, 0), found);
    });
  });
  reg("DBDeleteTable", [&db](FuncCall& c) {
    c.D().SetBool(c.Has(0) ? db.DeleteTable(Str(c, 0)) : db.DeleteActiveTable());
  });
  reg("DBInsertTable", [&db, active](FuncCall& c) {
    active(c, [&](TDBTable&) {
      const std::string source = Str(c, 0);
      const int s = db.IndexOfTable(source);
      if (s < 0) return false;
      TIntList found;
      db.Table(s).Find(found, CriteriaAt(c, 1));
      return db.InsertMatches(source, found);
    });
  });
  reg("DBCopy", [&db, current](FuncCall& c) {
    current(c, [&](TDBTable& t) {
      const int i = db.IndexOfTable(Str(c, 0));
      if (i < 0 || !db.Table(i).Fields().SameFields(t.Fields())) return false;
      // Hardened: the record is copied before the target grows, so a table may be its own
      // target.
      const std::span<const uint8_t> rec = t.CurrentRecord();
      const Bytes copy(rec.begin(), rec.end());
      return db.Table(i).AppendRecords(copy, 1);
    });
  });
  // Removes every table, game and status alike; the call stores no result and so gives false.
  reg("DBClearTable", [&db](FuncCall& c) {
    db.Clear();
    c.D().SetBool(false);
  });
  reg("DBSort", [active](FuncCall& c) {
    active(c, [&c](TDBTable& t) { return t.Sort(c.Arg(0), c.Arg(1)); });
  });
  reg("DBGetActive", [&db](FuncCall& c) {
    const TDBTable* t = db.ActiveTable();
    c.D().SetStr(t ? t->Name() : std::string());
  });
  // An argument, when given, is not used.
  reg("DBGetRecNo", [&db](FuncCall& c) {
    const TDBTable* t = db.ActiveTable();
    c.D().SetInt(t ? t->RecNo() : -1);
  });
  reg("DBClearRecord", [&db](FuncCall& c) {
    TDBTable* t = TableArg(c, db, 0);
    if (t) t->ClearRecords();
    c.D().SetBool(t != nullptr);
  });
}

}  // namespace kova
