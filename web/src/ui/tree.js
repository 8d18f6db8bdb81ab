// A document's entity tree. It is built once per document; a change of the
// selection or of the UI-active entity repaints only the rows that changed,
// so that a large model stays usable.
export class EntityTree {
  constructor(container) {
    this.container = container;
    this.trees = new Map(); // by document: {root, rows: Map(path -> span)}
    this.shown = null;
    this.selected = new Set();
    this.active = '';
  }

  // Shows the document's tree; entities are its paths without the document's
  // name, parents before children.
  show(document, entities) {
    let tree = this.trees.get(document);
    if (!tree) {
      tree = this.build(document, entities);
      this.trees.set(document, tree);
    }
    if (this.shown !== tree) {
      this.container.replaceChildren(tree.root);
      this.shown = tree;
      this.paintAll();
    }
  }

  build(document, entities) {
    const root = globalThis.document.createElement('ul');
    const rows = new Map();
    const lists = new Map([['', root]]);
    const add = (path, name, parentPath) => {
      const item = globalThis.document.createElement('li');
      item.setAttribute('role', 'treeitem');
      const label = globalThis.document.createElement('span');
      label.textContent = name;
      label.dataset.path = path;
      item.append(label);
      lists.get(parentPath).append(item);
      rows.set(path, label);
      const children = globalThis.document.createElement('ul');
      item.append(children);
      lists.set(path, children);
    };
    add(document, document, '');
    for (const entity of entities) {
      const path = `${document}/${entity}`;
      const cut = path.lastIndexOf('/');
      const parent = path.slice(0, cut);
      if (!lists.has(parent)) continue;
      add(path, path.slice(cut + 1), parent);
    }
    return { root, rows };
  }

  paintAll() {
    if (!this.shown) return;
    for (const [path, row] of this.shown.rows) {
      row.classList.toggle('selected', this.selected.has(path));
      row.classList.toggle('active', path === this.active);
    }
  }

  // Repaints what differs from the last call: in proportion to the change.
  highlight(selection, active) {
    const next = new Set(selection);
    const rows = this.shown ? this.shown.rows : new Map();
    for (const path of this.selected) if (!next.has(path)) rows.get(path)?.classList.remove('selected');
    let shown = null;
    for (const path of next) {
      if (this.selected.has(path)) continue;
      const row = rows.get(path);
      row?.classList.add('selected');
      shown ??= row;
    }
    // What the leader just selected, in sight in a long tree.
    shown?.scrollIntoView({ block: 'nearest' });
    if (active !== this.active) {
      rows.get(this.active)?.classList.remove('active');
      rows.get(active)?.classList.add('active');
    }
    this.selected = next;
    this.active = active;
  }
}
