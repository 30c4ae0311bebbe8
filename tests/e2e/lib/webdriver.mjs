// A small WebDriver client over fetch: sessions, script execution, elements, screenshots.
export class WebDriverError extends Error {}

// Past its own script and page-load limits the driver always answers; an answer that still has not come
// by this margin is lost, and the command fails naming itself instead of holding the run for good.
const ANSWER_MARGIN_MS = 60_000;

export class WebDriver {
	constructor(base) {
		this.base = base;
	}

	async request(method, path, body, limitMs = 0) {
		const waitMs = limitMs + ANSWER_MARGIN_MS;
		let response, text;
		try {
			response = await fetch(this.base + path, {
				method,
				headers: { 'content-type': 'application/json' },
				body: body === undefined ? undefined : JSON.stringify(body),
				signal: AbortSignal.timeout(waitMs)
			});
			text = await response.text();
		} catch (error) {
			if (error.name !== 'TimeoutError') throw error;
			throw new WebDriverError(`${method} ${path}: the driver gave no answer within ${waitMs} ms`);
		}
		const json = text ? JSON.parse(text) : {};
		if (!response.ok) {
			throw new WebDriverError(`${method} ${path}: ${json.value?.error}: ${json.value?.message ?? text}`);
		}
		return json.value;
	}

	async newSession(capabilities) {
		// Starting the app under test is part of the answer.
		const value = await this.request(
			'POST',
			'/session',
			{ capabilities: { alwaysMatch: capabilities } },
			60_000
		);
		return new Session(this, value.sessionId);
	}
}

export class Session {
	constructor(driver, id) {
		this.driver = driver;
		this.id = id;
		this.limitMs = 0; // the longest a script or a page load may take, as set by timeouts()
	}

	command(method, path, body) {
		return this.driver.request(method, `/session/${this.id}${path}`, body, this.limitMs);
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
		this.limitMs = ms;
	}

	delete() {
		return this.command('DELETE', '');
	}
}
