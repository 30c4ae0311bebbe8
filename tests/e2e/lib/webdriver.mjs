// A small WebDriver client over fetch: sessions, script execution, elements, screenshots.
export class WebDriverError extends Error {}

export class WebDriver {
	constructor(base) {
		this.base = base;
	}

	async request(method, path, body) {
		const response = await fetch(this.base + path, {
			method,
			headers: { 'content-type': 'application/json' },
			body: body === undefined ? undefined : JSON.stringify(body)
		});
		const text = await response.text();
		const json = text ? JSON.parse(text) : {};
		if (!response.ok) {
			throw new WebDriverError(`${method} ${path}: ${json.value?.error}: ${json.value?.message ?? text}`);
		}
		return json.value;
	}

	async newSession(capabilities) {
		const value = await this.request('POST', '/session', { capabilities: { alwaysMatch: capabilities } });
		return new Session(this, value.sessionId);
	}
}

export class Session {
	constructor(driver, id) {
		this.driver = driver;
		this.id = id;
	}

	command(method, path, body) {
		return this.driver.request(method, `/session/${this.id}${path}`, body);
	}

	execute(script, ...args) {
		return this.command('POST', '/execute/sync', { script, args });
	}

	// The script's last argument is the callback that ends it.
	executeAsync(script, ...args) {
		return this.command('POST', '/execute/async', { script, args });
	}

	navigate(url) {
		return this.command('POST', '/url', { url });
	}

	url() {
		return this.command('GET', '/url');
	}

	title() {
		return this.command('GET', '/title');
	}

	windowRect() {
		return this.command('GET', '/window/rect');
	}

	setWindowRect(rect) {
		return this.command('POST', '/window/rect', rect);
	}

	windowHandles() {
		return this.command('GET', '/window/handles');
	}

	switchToWindow(handle) {
		return this.command('POST', '/window', { handle });
	}

	async find(css) {
		const value = await this.command('POST', '/element', { using: 'css selector', value: css });
		return Object.values(value)[0];
	}

	click(element) {
		return this.command('POST', `/element/${element}/click`, {});
	}

	// Types into an element as the user would, key by key.
	type(element, text) {
		return this.command('POST', `/element/${element}/value`, { text });
	}

	text(element) {
		return this.command('GET', `/element/${element}/text`);
	}

	screenshot() {
		return this.command('GET', '/screenshot');
	}

	async timeouts(ms) {
		await this.command('POST', '/timeouts', { script: ms, pageLoad: ms, implicit: 0 });
	}

	delete() {
		return this.command('DELETE', '');
	}
}
