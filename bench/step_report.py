"""Figure 6 of the benchmark table: STEP assemblies (bench_step). The table's
own formatting comes from report.py, which calls step_rows."""

GOAL = "STEP import of 10,000 part instances within 1.2x of OpenCASCADE's bare reader"


def step_rows(results, table, duration, ratio_of):
    if not results.has("BM_StepImport"):
        table.row("6 STEP import, 10,000 part instances", "not built", "(OpenCASCADE missing)", None)
        table.goal(GOAL, None, "not built")
        return
    ours = results.median("BM_StepImport")
    bare = results.median("BM_StepBareReader")
    table.row("6 STEP import of rack.step, 10,000 part instances: document and entities ready",
              duration(ours), f"{duration(bare)} bare STEPCAFControl_Reader read + transfer",
              ratio_of(ours, bare))
    model = results.median("BM_StepMemory", "model_bytes_per_entity")
    document = results.median("BM_StepMemory", "document_bytes_per_entity")
    xcaf = results.median("BM_StepBareMemory", "bytes_per_entity")
    table.row("6 STEP memory per entity: the model (names, paths, shapes in place, colours)",
              "-" if model is None else f"{model:.0f} B",
              "-" if xcaf is None else f"{xcaf:.0f} B the reader's XCAF document",
              ratio_of(model, xcaf))
    table.row("6 STEP memory per entity: the platform's document",
              "-" if document is None else f"{document:.0f} B", "-", None)
    select = results.median("BM_StepSelectAllParts", "per_element")
    baseline = results.median("BM_StepSelectionBaseline", "per_element")
    table.row("6 STEP select the 10,000 part instances until 2 observers hold them, embedded "
              "(per element)", duration(select),
              f"{duration(baseline)} a hand-written sync of the same selection (entities in "
              "flat_hash_sets: no path elements or notification)", ratio_of(select, baseline))
    ratio = ratio_of(ours, bare)
    table.goal(GOAL, None if ratio is None else ratio <= 1.2,
               "incomplete" if ratio is None else f"{ratio:.3g}x")
