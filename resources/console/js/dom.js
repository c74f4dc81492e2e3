// Element building with text set as text only; nothing here parses HTML.

export function el(tag, props = {}, ...children) {
  const node = document.createElement(tag);
  for (const [key, value] of Object.entries(props)) {
    if (value === undefined || value === null) continue;
    if (key === "text") node.textContent = value;
    else if (key === "class") node.className = value;
    else if (key.startsWith("on") && typeof value === "function") node.addEventListener(key.slice(2), value);
    else if (key === "dataset") Object.assign(node.dataset, value);
    else if (key in node && typeof value !== "string") node[key] = value;
    else node.setAttribute(key, value);
  }
  for (const child of children) {
    if (child === null || child === undefined || child === false) continue;
    node.append(typeof child === "string" ? document.createTextNode(child) : child);
  }
  return node;
}

export function setText(node, text) {
  if (node.textContent !== text) node.textContent = text;
}

// Sets a control's value; a text field the user is typing in keeps its text.
export function setField(input, value) {
  if (input.type === "checkbox") {
    if (input.checked !== value) input.checked = value;
  } else if (input.value !== value && !(input.type === "text" && document.activeElement === input)) {
    input.value = value;
  }
}

export function option(value, label) {
  return el("option", { value, text: label });
}

// Replaces a select's options, keeping the chosen value when it is still there.
export function setOptions(select, items) {
  const key = JSON.stringify(items);
  if (select.dataset.items === key) return;
  select.dataset.items = key;
  const chosen = select.value;
  select.replaceChildren(...items.map(([value, label]) => option(value, label)));
  if (items.some(([value]) => value === chosen)) select.value = chosen;
}
