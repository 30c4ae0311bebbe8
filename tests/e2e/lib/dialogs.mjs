// Native dialogs of the app under test: queue the answers the next ones give (yes/no questions, messages,
// file and folder pickers) and read back what the answered ones asked.
import assert from 'node:assert/strict';

// Each answer serves one dialog in order: "Yes"/"No" (or true/false) for a question, anything for a
// message, a path (a list of paths for a multiple pick, null to cancel) for a picker.
export async function answerDialogs(app, answers) {
	const reply = await app.invoke('plugin:automation|answer_dialogs', { answers });
	assert.equal(reply.ok, true, `answer_dialogs: ${reply.error}`);
}

// The dialogs answered since the last call, oldest first: {dialog: "open" or "message", args}.
export async function answeredDialogs(app) {
	const reply = await app.invoke('plugin:automation|answered_dialogs');
	assert.equal(reply.ok, true, `answered_dialogs: ${reply.error}`);
	return reply.value;
}
